#pragma once

#include "requestrun.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QUrl>

class Download;

// The window's downloads: one row per request, newest first, from its search to its end,
// kept across restarts in a small JSON file. No widgets: a table view shows it, and the
// window's request road starts what it asks for again. A row's live run and download
// are followed while the program runs; a row read back from the file that had not ended
// comes back stopped, to be resumed (the saver continues its ".part").
class DownloadList final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Phase { Looking, Waiting, Saving, Recording, Saved, Failed, Stopped };
    Q_ENUM(Phase)
    enum Column { PhaseColumn, TitleColumn, SizeColumn, PercentColumn, RateColumn, LeftColumn };
    static constexpr int ColumnCount = 6;
    // Saves that run at once; more wait their turn.
    static constexpr int MaxSaving = 2;

    struct Row {
        QString id;
        QUrl page;
        int site = 0;
        int format = -1;
        QString title;
        QString path; // where the file is, or will be once complete
        Phase phase = Phase::Looking;
        QString reason; // why it failed or stopped, or what it waits for
        qint64 received = 0;
        qint64 total = -1;
        double rate = 0;
        double secondsDone = -1; // a stream's, from its plan
        double secondsTotal = -1;
        QUrl thumbnail;
        QDateTime added;
        // Stopped with a ".part" that the same request continues.
        bool resumable = false;
    };

    // file: the JSON file the list lives in; empty keeps it in memory only.
    explicit DownloadList(const QString &file, QObject *parent = nullptr);
    // The list's file in the user's data folder.
    static QString defaultFile();

    // Reads the rows back; a row that had not ended comes back stopped.
    bool load();
    bool save() const;

    // A new request: its row goes on top and follows the run to its end.
    void follow(RequestRun *run);
    // A request that waits for a save to end before it starts; taken by takeWaiting().
    void addWaiting(const RunTarget &target);
    std::optional<RunTarget> takeWaiting();
    int savingCount() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const Row &row(int i) const { return m_rows.at(i); }
    static QString phaseText(Phase phase);
    // The row's state in a sentence: its phase and its reason.
    QString statusText(int i) const;
    QString sizeText(int i) const;
    QString percentText(int i) const;
    QString rateText(int i) const;
    QString timeLeftText(int i) const;

    bool canStop(int i) const;
    bool canResume(int i) const;
    bool canRetry(int i) const;
    bool canOpen(int i) const;
    // A saved row whose file is still there, for this page; -1 when none.
    int savedRowFor(const QUrl &page) const;

    void stop(int i);
    // Resume and Retry both ask for the page again: the saver continues a kept ".part".
    void again(int i);
    void remove(int i);

signals:
    // The row's request is to run again.
    void againAsked(const RunTarget &target);
    // The row's run is still searching the page: the window stops it.
    void stopSearchAsked(RequestRun *run);
    // A save has ended: a waiting request may start.
    void saveEnded();

private:
    int indexOf(const QString &id) const;
    void changed(const QString &id, bool phaseChanged);
    void onPhase(const QString &id);
    void onMedia(const QString &id, const MediaRequest &media);
    void onDownload(const QString &id, Download *download);
    void onProgress(const QString &id);
    void onEnded(const QString &id, const RequestRun::Result &result);
    void insertRow(const Row &row);

    QString m_file;
    QList<Row> m_rows;
    QHash<QString, QPointer<RequestRun>> m_runs;
    QHash<QString, QPointer<Download>> m_downloads;
};
