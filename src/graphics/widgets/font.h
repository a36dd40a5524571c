// The fonts that the user can choose, between their form in the preferences and Qt's.
#pragma once

#include <QFont>

#include "graphics/program/config.h"

class QWidget;

namespace Fonts {

QFont to_qt(const font_spec& spec);
font_spec spec_of(const QFont& font);

/// Lets the user pick a font. False, with `spec` unchanged, when the dialog is cancelled.
bool askfont(font_spec& spec, QWidget* parent);

}  // namespace Fonts
