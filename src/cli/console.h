#pragma once

#include "options.h"

#include <QString>

// reelcatch-get's terminal: every line on standard error begins with "reelcatch-get: ",
// results go to standard output, and the verbosity decides what is shown.
class Console final {
public:
    explicit Console(CliOptions::Verbosity verbosity);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    CliOptions::Verbosity verbosity() const { return m_verbosity; }
    bool stderrIsTerminal() const { return m_terminal; }

    // The web engine's helper processes write to descriptor 2 themselves, where Qt's
    // message handler cannot reach them. Once this is called, whatever is written there
    // is dropped, or shown with the program's prefix when verbose; the console keeps
    // its own copy of the real standard error. Call it before the engine starts.
    void captureEngineOutput();

    void error(const QString &text);  // always
    void info(const QString &text);   // unless quiet
    void detail(const QString &text); // when verbose

    // Draws a progress line in place (live) or prints it as a line of its own.
    void progress(const QString &text, bool live);
    // Leaves a live line on screen and moves below it.
    void endLiveLine();

    void result(const QString &line); // one line on standard output

private:
    void writeLine(const QString &text);
    void clearLiveLine();
    qsizetype terminalWidth() const;

    CliOptions::Verbosity m_verbosity;
    bool m_terminal;
    qsizetype m_liveLength = 0; // characters of the live line on screen; 0: none
};
