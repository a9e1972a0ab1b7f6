#pragma once
// The windows that the start-up and main windows open and that other parts of
// the program provide: the reservation book, the patient register, the
// settings window (also for the first set-up), the doctor schedule calendar and
// the patient mail window.
//
// Each entry opens its window: the modal ones show it with exec() over the main
// window and return when it has closed. An empty entry is a window that is not
// part of the program yet; the main window keeps its button disabled and the
// start-up window cannot hand over to it. The entries are filled in
// childwindows.cpp, one line per window; tests may replace them.

#include <functional>

class frmMain;

struct ChildWindows {
    // frmRsvRcpt, modal over the main window.
    std::function<void(frmMain&)> frmRsvRcpt;
    // frmPtInfo, modal.
    std::function<void(frmMain&)> frmPtInfo;
    // frmSystem opened by the main window's settings command, modal.
    std::function<void(frmMain&)> frmSystem;
    // frmDrInfoCal, modal.
    std::function<void(frmMain&)> frmDrInfoCal;
    // frmRcMain, modal.
    std::function<void(frmMain&)> frmRcMain;
    // frmSystem for the first set-up of a clinic: loaded and shown modeless; it
    // opens the main window itself when the set-up is complete.
    std::function<void()> frmSystemFirstSetup;
};

// The table the windows use; defaultChildWindows() until a test changes it.
ChildWindows& childWindows();
ChildWindows defaultChildWindows();
