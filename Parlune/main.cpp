#include "app/BrenvollApp.h"

int main(int argc, char *argv[])
{
    BrenvollApp app(argc, argv);
    return app.run();
}
