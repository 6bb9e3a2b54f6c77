#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("Kelvane %s\n", KELVANE_VERSION);
    return 0;
}
