// Stored values that the window's start did not take as they stand (of the
// wrong kind, out of range, a folder that is gone, a width the layout did not
// allow). Each stays in the settings file as it is until the user changes
// what it stands for, so a damaged or foreign value, or a good one the window
// could not show today, is never replaced by a value nobody chose.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

class KeptSettings {
public:
    // name was stored as value; an invalid value: it could not be read.
    void Stored(const QString& name, const QVariant& value) { stored_.insert(name, value); }

    // Once the start is over (again after the first show, when the layout
    // has settled): now gives what the window would store under a name.
    void Settle(const std::function<QVariant(const QString& name)>& now)
    {
        startedWith_.clear();
        for (auto it = stored_.cbegin(); it != stored_.cend(); ++it) {
            const QVariant shown = now(it.key());
            if (shown.isValid() && (!it->isValid() || *it != shown))
                startedWith_.insert(it.key(), shown);
        }
    }

    // Whether the value the window now has for name goes into the file: a
    // kept name's only when it differs from what the start left it at.
    bool ShouldWrite(const QString& name, const QVariant& now) const
    {
        const auto at = startedWith_.constFind(name);
        return at == startedWith_.cend() || *at != now;
    }

private:
    QHash<QString, QVariant> stored_;
    QHash<QString, QVariant> startedWith_;
};
