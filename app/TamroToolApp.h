#pragma once

// The application object: InitInstance runs the program.
class CTamroToolApp {
public:
    // Points the profile at the working directory and runs the main
    // connection dialog; returns false when it has ended.
    bool InitInstance();
};

extern CTamroToolApp theApp;
