#pragma once

#include "LogoPage.h"

// Placeholder for the print page until its own implementation lands.
class CPage4Print : public CLogoPage {
public:
    explicit CPage4Print(QWidget *parent = nullptr) : CLogoPage(parent)
    {
        setWindowTitle(QStringLiteral("Print & Setup"));
    }
};
