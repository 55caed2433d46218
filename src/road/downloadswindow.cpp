/*
 * A top-level window that shows a DownloadList model in a table with one selectable row, and acts
 * on that row through the buttons and shortcuts below it. Each action reads current(), the table's
 * current row, and calls the matching DownloadList method. refreshButtons() works out again which
 * buttons are enabled whenever the current row changes or the model's rows or data change. Opening
 * a file or its folder goes through launch(), which writes in the note label when the desktop has
 * no program for it.
 */
#include "downloadswindow.h"

#include "downloadlist.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The list's own light colours, whatever the system's theme.
QPalette listPalette()
{
    // A default palette is overridden with fixed greys, white bases and a blue highlight. The
    // disabled text roles get a mid grey, so greyed buttons stand apart from enabled ones.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF2, 0xF2, 0xF2));
    p.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Button, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Highlight, QColor(0x33, 0x66, 0xCC));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x90, 0x90, 0x90));
    return p;
}

} // namespace

DownloadsWindow::DownloadsWindow(DownloadList &list, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_list(list)
    , m_table(new QTableView(this))
    , m_stop(new QPushButton(tr("Stop"), this))
    , m_resume(new QPushButton(tr("Resume"), this))
    , m_retry(new QPushButton(tr("Retry"), this))
    , m_open(new QPushButton(tr("Open"), this))
    , m_folder(new QPushButton(tr("Show in folder"), this))
    , m_remove(new QPushButton(tr("Remove from list"), this))
    , m_note(new QLabel(this))
{
    setObjectName(u"downloadsWindow"_s);
    setWindowTitle(tr("Downloads - Reelcatch"));
    setPalette(listPalette());
    setAutoFillBackground(true);
    // The window keeps the list by reference and shows it directly, so the list must outlive the
    // window.
    m_table->setModel(&list);
    m_table->setAccessibleName(tr("Downloads"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    // Tab leaves the table for the buttons rather than moving between cells.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    // The title column takes spare width. The phase column keeps a wide start but can be resized,
    // and the number columns get fixed starting widths.
    m_table->horizontalHeader()->setSectionResizeMode(DownloadList::TitleColumn,
                                                      QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(DownloadList::PhaseColumn,
                                                      QHeaderView::Interactive);
    m_table->setColumnWidth(DownloadList::PhaseColumn, 260);
    m_table->setWordWrap(false);
    m_table->setColumnWidth(DownloadList::SizeColumn, 140);
    for (const int narrow : {int(DownloadList::PercentColumn), int(DownloadList::RateColumn),
                             int(DownloadList::LeftColumn)})
        m_table->setColumnWidth(narrow, 80);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_stop, m_resume, m_retry, m_open, m_folder, m_remove}) {
        // Each button's accessible name is its translated text, so a screen reader reads what is
        // shown.
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_note);

    connect(m_stop, &QPushButton::clicked, this, &DownloadsWindow::stop);
    connect(m_resume, &QPushButton::clicked, this, &DownloadsWindow::resume);
    // Retry and Resume both call resume(), which asks the list to run the row again. Only which
    // one is enabled differs, through canRetry() and canResume().
    connect(m_retry, &QPushButton::clicked, this, &DownloadsWindow::resume);
    connect(m_open, &QPushButton::clicked, this, &DownloadsWindow::open);
    connect(m_folder, &QPushButton::clicked, this, &DownloadsWindow::showInFolder);
    connect(m_remove, &QPushButton::clicked, this, &DownloadsWindow::remove);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DownloadsWindow::refreshButtons);
    connect(&list, &QAbstractItemModel::dataChanged, this, &DownloadsWindow::refreshButtons);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DownloadsWindow::refreshButtons);
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadsWindow::refreshButtons);
    // A first row that arrives into an empty selection becomes the current one, so the buttons
    // have a row to act on without a click.
    connect(&list, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!m_table->currentIndex().isValid())
            m_table->setCurrentIndex(m_list.index(0, 0));
        refreshButtons();
    });
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), m_table);
    // Return and Delete act only while the table has focus, so typing elsewhere in the window does
    // not open or remove rows.
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, &DownloadsWindow::open);
    auto *del = new QShortcut(QKeySequence::Delete, m_table);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &DownloadsWindow::remove);
    // Escape is bound to the window itself and closes it from any of its children.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    if (list.rowCount() > 0)
        m_table->setCurrentIndex(list.index(0, 0));
    refreshButtons();
    resize(900, 320);
}

int DownloadsWindow::current() const
{
    const QModelIndex index = m_table->currentIndex();
    // An invalid current index, as with an empty table, gives -1.
    return index.isValid() ? index.row() : -1;
}

QPushButton *DownloadsWindow::button(const QString &name) const
{
    // The match is on the button's shown text, which passes through tr(). For example, "Open"
    // finds the Open button only while that text is not translated, and an unknown name gives
    // nullptr.
    for (QPushButton *b : {m_stop, m_resume, m_retry, m_open, m_folder, m_remove})
        if (b->text() == name)
            return b;
    return nullptr;
}

QString DownloadsWindow::note() const
{
    return m_note->text();
}

void DownloadsWindow::refreshButtons()
{
    const int i = current();
    // The bounds check keeps a current row left behind by a removal from being read from the list.
    const bool any = i >= 0 && i < m_list.rowCount();
    m_stop->setEnabled(any && m_list.canStop(i));
    m_resume->setEnabled(any && m_list.canResume(i));
    m_retry->setEnabled(any && m_list.canRetry(i));
    m_open->setEnabled(any && m_list.canOpen(i));
    // Show in folder needs a path whose parent directory exists now, checked on the file system at
    // each refresh.
    m_folder->setEnabled(any && !m_list.row(i).path.isEmpty() &&
                         QFileInfo(QFileInfo(m_list.row(i).path).absolutePath()).isDir());
    m_remove->setEnabled(any);
}

void DownloadsWindow::stop()
{
    m_list.stop(current());
}

void DownloadsWindow::resume()
{
    m_list.again(current());
}

void DownloadsWindow::launch(const QString &path)
{
    // The old note is cleared first, so a failure message only stays while it is about the latest
    // attempt.
    m_note->clear();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        m_note->setText(tr("No program could open %1").arg(path));
}

void DownloadsWindow::open()
{
    const int i = current();
    // Return can fire with no row or with a row that cannot open, so the checks are repeated here
    // and do not rely on the button being disabled.
    if (i >= 0 && m_list.canOpen(i))
        launch(m_list.row(i).path);
}

void DownloadsWindow::showInFolder()
{
    const int i = current();
    // Opens the directory that holds the file, not the file itself.
    if (i >= 0 && !m_list.row(i).path.isEmpty())
        launch(QFileInfo(m_list.row(i).path).absolutePath());
}

void DownloadsWindow::remove()
{
    m_list.remove(current());
}
