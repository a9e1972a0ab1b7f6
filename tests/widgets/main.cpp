// Runs the test classes of the platform widgets in one program.

#include <QApplication>
#include <QtTest>

int runGridTests(int argc, char** argv);
int runDateBoxTests(int argc, char** argv);
int runTextBoxTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    failed += runGridTests(argc, argv);
    failed += runDateBoxTests(argc, argv);
    failed += runTextBoxTests(argc, argv);
    return failed == 0 ? 0 : 1;
}
