// The viewer's pictures, painted in code: the tray and about-box icon, and the five
// 16x16 toolbar images in a normal and a highlighted form.
#pragma once

#include <QIcon>

enum class ToolbarImage { Save, Refresh, Clear, Options, Search };

QIcon tray_icon();
QIcon toolbar_icon(ToolbarImage image);
