#include <gmock/gmock.h>

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application{argc, argv};
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
