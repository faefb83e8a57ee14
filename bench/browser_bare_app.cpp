// Reference programs for the policy browser's start-up benchmark (built by browser_startup.py, not by CMake):
// "app" constructs a QApplication and ends; "none" reads a file and ends before any application object exists.
// Built with CORE_ONLY it links Qt Core alone and knows only "none": the floor of a program that decides with Qt Core.
#ifndef CORE_ONLY
#include <QApplication>
#endif
#include <QFile>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "none") == 0) {
        QFile file(QString::fromLocal8Bit(argc > 2 ? argv[2] : "/etc/hostname"));
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
        return 0;
    }
#ifndef CORE_ONLY
    QApplication app(argc, argv);
#endif
    return 0;
}
