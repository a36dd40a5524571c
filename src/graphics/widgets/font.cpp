/*
 * Converts fonts between the preferences' record and Qt's, matching weights through one table that
 * is searched by either column, and runs Qt's font dialog on top of the two conversions.
 */
#include "graphics/widgets/font.h"

#include <QFontDialog>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Fonts {
namespace {

struct weight_pair {
    int stored;
    int qt;
};

constexpr weight_pair weights[] = {
    {0, QFont::Thin},    {12, QFont::ExtraLight}, {25, QFont::Light},
    {50, QFont::Normal}, {57, QFont::Medium},     {63, QFont::DemiBold},
    {75, QFont::Bold},   {81, QFont::ExtraBold},  {87, QFont::Black}};

// `scale` picks the column to compare, so one search serves both directions. A weight between two
// entries goes to the closer one, and a tie to the earlier: a stored 60 is 3 away from both 57 and
// 63 and becomes Medium.
const weight_pair& nearest_weight(int weight_pair::*scale, int weight) {
    return *std::ranges::min_element(
        weights, {}, [&](const weight_pair& pair) { return std::abs(pair.*scale - weight); });
}

}  // namespace

QFont to_qt(const font_spec& spec) {
    constexpr int largest_size = 500;
    return {QString::fromStdString(spec.family), std::min(spec.size, largest_size),
            nearest_weight(&weight_pair::stored, spec.weight).qt, spec.italic};
}

font_spec spec_of(const QFont& font) {
    return {.family = font.family().toStdString().substr(0, font_spec::longest_family),
            .size = font.pointSize(),
            .weight = nearest_weight(&weight_pair::qt, font.weight()).stored,
            .italic = font.italic()};
}

bool askfont(font_spec& spec, QWidget* parent) {
    bool accepted = false;
    const QFont chosen = QFontDialog::getFont(&accepted, to_qt(spec), parent);
    if (accepted) spec = spec_of(chosen);
    return accepted;
}

}  // namespace Fonts
