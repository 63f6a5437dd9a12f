#pragma once

#include <QWidget>

// A page of the logo wizard. The sheet calls OnSetActive when the page's tab
// becomes current and OnKillActive before it leaves it (false keeps the user
// on the page).
class CLogoPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void OnSetActive() {}
    virtual bool OnKillActive() { return true; }
};
