// Redraws a widget once, when a bulk change is over (also on an exception).
#pragma once

#include <QPointer>
#include <QWidget>

class UpdateBracket {
public:
    explicit UpdateBracket(QWidget* widget) : widget_(widget) { widget_->setUpdatesEnabled(false); }
    ~UpdateBracket()
    {
        if (widget_) // the window may go while events run inside the bracket
            widget_->setUpdatesEnabled(true);
    }
    UpdateBracket(const UpdateBracket&) = delete;
    UpdateBracket& operator=(const UpdateBracket&) = delete;

private:
    QPointer<QWidget> widget_;
};
