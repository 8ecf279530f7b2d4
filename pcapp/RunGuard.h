#pragma once

// At most one run of the program is under way at any time: the item import, the scanner data
// run (button or polling timer), the re-import, the copy of the scanner program and the
// options dialog's connection test share one SFTP connection, the progress windows and the
// count files of the data folder. Each of them holds a TRunScope while it works; a command or
// a tick that finds a run under way starts nothing.
class TRunScope {
public:
    TRunScope();
    ~TRunScope();
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

    // True when this scope started the run; false when another run was already under way.
    bool Started() const { return m_started; }

    static bool RunUnderWay();

private:
    bool m_started;
};
