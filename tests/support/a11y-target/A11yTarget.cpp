// A small form for the accessibility tests: a label, a line edit with the focus, a password
// field that already holds a secret, and a button.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Shipping form"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Shipping address")));
    auto *street = new QLineEdit;
    street->setAccessibleName(QStringLiteral("Street"));
    layout->addWidget(street);
    auto *password = new QLineEdit(QStringLiteral("hunter2-secret"));
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName(QStringLiteral("Password"));
    layout->addWidget(password);
    layout->addWidget(new QPushButton(QStringLiteral("Send")));
    window.resize(400, 220);
    window.show();
    street->setFocus();
    return app.exec();
}
