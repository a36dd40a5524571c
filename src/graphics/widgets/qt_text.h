// Byte strings of the core as texts of the toolkit.
#pragma once

#include <QString>
#include <QStringDecoder>

#include <string_view>

inline bool is_utf8(std::string_view bytes) {
    QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    const QString decoded = decoder(QByteArrayView{bytes.data(), std::ssize(bytes)});
    return !decoder.hasError();
}

/// Bytes that are not valid UTF-8 are taken as Latin-1.
inline QString to_qt(std::string_view bytes) {
    return is_utf8(bytes) ? QString::fromUtf8(bytes.data(), std::ssize(bytes))
                          : QString::fromLatin1(bytes.data(), std::ssize(bytes));
}

/// For titles and tabs, where a single ampersand would mark a shortcut.
inline QString to_qt_title(std::string_view bytes) { return to_qt(bytes).replace("&", "&&"); }
