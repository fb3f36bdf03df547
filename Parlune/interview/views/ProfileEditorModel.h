#pragma once

#include "interview/InterviewProfileStore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The form of one open profile card: the name and four texts, filled from the stored profile
// when the profile is set, marked dirty by every later change, written back by save().
class ProfileEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Null: the shared store.
    Q_PROPERTY(InterviewProfileStore *store READ store WRITE setStore NOTIFY storeChanged)
    // Setting it loads the profile's texts and leaves the form clean.
    Q_PROPERTY(QString profileId READ profileId WRITE setProfileId NOTIFY profileIdChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY textsChanged)
    Q_PROPERTY(QString resume READ resume WRITE setResume NOTIFY textsChanged)
    Q_PROPERTY(QString jobDescription READ jobDescription WRITE setJobDescription NOTIFY textsChanged)
    Q_PROPERTY(QString companyInfo READ companyInfo WRITE setCompanyInfo NOTIFY textsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY textsChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    static inline const QString untitledName = QStringLiteral("Untitled profile");

    explicit ProfileEditorModel(QObject *parent = nullptr);

    InterviewProfileStore *store() const;
    void setStore(InterviewProfileStore *store);
    QString profileId() const { return m_profileId; }
    void setProfileId(const QString &id);

    QString name() const { return m_name; }
    QString resume() const { return m_resume; }
    QString jobDescription() const { return m_jobDescription; }
    QString companyInfo() const { return m_companyInfo; }
    QString notes() const { return m_notes; }
    void setName(const QString &text) { setText(m_name, text); }
    void setResume(const QString &text) { setText(m_resume, text); }
    void setJobDescription(const QString &text) { setText(m_jobDescription, text); }
    void setCompanyInfo(const QString &text) { setText(m_companyInfo, text); }
    void setNotes(const QString &text) { setText(m_notes, text); }
    bool dirty() const { return m_dirty; }
    bool isActive() const;

    // Writes the form into the store ("Untitled profile" for an empty name), then emits saved().
    Q_INVOKABLE void save();
    Q_INVOKABLE void makeActive();
    // Adds the PDF's text to one of "resume", "jobDescription", "companyInfo" or "notes": the
    // text alone into an empty field, else after a blank line. A file that cannot be read as a
    // PDF changes nothing. Returns whether the field changed.
    Q_INVOKABLE bool importPdf(const QString &field, const QUrl &file);

Q_SIGNALS:
    void storeChanged();
    void profileIdChanged();
    void textsChanged();
    void dirtyChanged();
    void isActiveChanged();
    void saved();

private:
    void setText(QString &field, const QString &text);
    void setDirty(bool dirty);
    void load();
    QString *field(const QString &name);

    QPointer<InterviewProfileStore> m_store;
    QMetaObject::Connection m_connection;
    QString m_profileId;
    QString m_name, m_resume, m_jobDescription, m_companyInfo, m_notes;
    bool m_dirty = false;
};
