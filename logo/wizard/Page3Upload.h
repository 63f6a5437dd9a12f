#pragma once

#include "LogoPage.h"

// Placeholder for the upload page until its own implementation lands.
class CPage3Upload : public CLogoPage {
public:
    explicit CPage3Upload(QWidget *parent = nullptr) : CLogoPage(parent)
    {
        setWindowTitle(QStringLiteral("Upload Bitmap"));
    }
};
