/*
 * Runs the linked tests under one QApplication that draws offscreen, so that widgets need no
 * display.
 */
#include <gmock/gmock.h>

#include <QApplication>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.startsWith("This plugin does not support")) std::puts(qUtf8Printable(text));
    });
    const QApplication application{argc, argv};
    // Set after the application, whose constructor takes the user's locale on Unix.
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
