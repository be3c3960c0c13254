// An Options submenu of a few exclusive choices, numbered as they are stored
// (ReplayGain: Off, Track, Album; Existing MP3: Overwrite, Skip, Keep both).
#pragma once

#include <QMenu>

#include <initializer_list>
#include <utility>

class QActionGroup;

class ChoiceMenu final : public QMenu {
public:
    // choices: each entry's object name and caption, value 0 first; 0 is chosen.
    ChoiceMenu(const char* name, const QString& title,
               std::initializer_list<std::pair<const char*, QString>> choices, QWidget* parent);

    int Value() const;
    // A value that names no entry leaves the choice as it is: false.
    bool SetValue(int value);
    int Count() const;

private:
    QActionGroup* choices_;
};
