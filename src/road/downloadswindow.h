#pragma once

#include <QWidget>

class DownloadList;
class QLabel;
class QPushButton;
class QTableView;

// The downloads list in a window of its own, opened from the strip: a table a screen
// reader reads as one, and the chosen row's Stop, Resume, Retry, Open, Show in folder and
// Remove from list.
class DownloadsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit DownloadsWindow(DownloadList &list, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    // The chosen row, or -1.
    int current() const;
    QPushButton *button(const QString &name) const;
    QString note() const;

    void stop();
    void resume();
    void open();
    void showInFolder();
    void remove();

private:
    void refreshButtons();
    // Opens a file or folder with the desktop's program; says so where none can.
    void launch(const QString &path);

    DownloadList &m_list;
    QTableView *m_table;
    QPushButton *m_stop;
    QPushButton *m_resume;
    QPushButton *m_retry;
    QPushButton *m_open;
    QPushButton *m_folder;
    QPushButton *m_remove;
    QLabel *m_note;
};
