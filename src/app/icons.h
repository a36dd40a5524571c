// The pictures of the tool bar, the tabs and the About box, drawn at whatever size they are needed.
#pragma once

#include <QIcon>

namespace icons {

enum class picture { new_script, open, save, print, run, editor, plots, stop, domain, help, logo };

void paint(QPainter& painter, picture which, const QRectF& place);

QIcon icon(picture which);

/// The same picture in grey, for the tab of a job that is not current.
QIcon grey_icon(picture which);

}  // namespace icons
