#pragma once

#include <QWidget>

class QWebEnginePage;
class QWebEngineView;

// The hidden page in an ordinary window, for a person to click through what the program
// cannot (a consent wall, an age gate, a play button it did not find). The page stays the
// engine's: the window only shows it, and lets it go when it closes. Escape closes it.
class PageWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PageWindow(QWebEnginePage *page, QWidget *parent = nullptr);
    ~PageWindow() override;

    QWebEngineView *view() const { return m_view; }
    void showAndRaise();
    // Closes it because the search it was shown for has ended.
    void finish();

signals:
    // The person closed it before the search ended.
    void closedByPerson();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWebEngineView *m_view;
    bool m_finished = false;
};
