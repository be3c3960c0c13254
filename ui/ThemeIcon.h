// An icon of the desktop's theme, or the style's own where the theme has none.
#pragma once

#include <QIcon>
#include <QStyle>
#include <QWidget>

inline QIcon ThemeIcon(const QWidget* widget, const char* themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(themeName), widget->style()->standardIcon(fallback));
}
