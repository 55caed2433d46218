/*
 * Watches the clipboard for text that matches a site's clipboard pattern and adds that text to a
 * list view; also stores two options in settings. Tick runs on the view's timer. A zero-delay
 * single-shot timer also runs it after clipboard changes and after changes to the list's model,
 * but only while the view's timer is active. Tick stops that timer when the watch option is off,
 * and returns early when the text and the list are both unchanged. The click handlers write each
 * option and start or stop the timer, and RestoreOptions reads the options back.
 */
#include "clipboardwatch.h"

#include "clipboardtext.h"
#include "settingsstore.h"
#include "sitecatalogue.h"

#include <QAbstractItemModel>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString App = u"Reelcatch"_s;
const QString Section = u"Settings"_s;
} // namespace

ClipboardWatch::ClipboardWatch(SettingsStore &settings, ClipboardText &clipboard,
                               const Views &views, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clipboard(clipboard)
    , m_views(views)
    , m_soon(new QTimer(this))
{
    // A zero-interval single shot collapses several pokes in one event-loop pass into one Tick.
    // The lambda checks again whether watching is still on when it fires.
    m_soon->setSingleShot(true);
    m_soon->setInterval(0);
    connect(m_soon, &QTimer::timeout, this, [this] {
        if (m_views.tmrClipBoard->isActive())
            Tick();
    });
    connect(&m_clipboard, &ClipboardText::changed, this, &ClipboardWatch::poke);
    connect(m_views.tmrClipBoard, &QTimer::timeout, this, &ClipboardWatch::Tick);
    QAbstractItemModel *model = m_views.List->model();
    // Any change to the list marks it dirty, so the same clipboard text is checked again. Removing
    // an item therefore lets it be added back.
    const auto dirty = [this] {
        m_listChanged = true;
        poke();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, dirty);
    connect(model, &QAbstractItemModel::rowsRemoved, this, dirty);
    connect(model, &QAbstractItemModel::modelReset, this, dirty);
    connect(model, &QAbstractItemModel::dataChanged, this, dirty);
}

void ClipboardWatch::RestoreOptions()
{
    // A missing key reads as "False"; "True" in any letter case counts as on.
    const auto stored = [this](const QString &key) {
        return m_settings.read(App, Section, key, u"False"_s)
                   .compare(u"True"_s, Qt::CaseInsensitive) == 0;
    };
    m_views.OptAutoDownload->setSelectValue(stored(u"OptAutoDownload"_s));
    m_views.OptClipBoard->setSelectValue(stored(u"OptClipBoardWatch"_s));
}

void ClipboardWatch::poke()
{
    // While watching is off, clipboard and list changes do nothing.
    if (m_views.tmrClipBoard->isActive())
        m_soon->start();
}

void ClipboardWatch::Tick()
{
    // Switching the option off stops the timer on the next tick.
    if (!m_views.OptClipBoard->SelectValue()) {
        m_views.tmrClipBoard->stop();
        return;
    }
    const QString text = m_clipboard.text();
    // The same shared text as last time: compared by identity, so a huge text costs
    // nothing per tick. m_lastText keeps the old one alive, so its address cannot be reused.
    const bool sameText =
        text.constData() == m_lastText.constData() && text.size() == m_lastText.size();
    if (sameText && !m_listChanged)
        return;
    m_lastText = text;
    m_listChanged = false;
    ListView *list = m_views.List;
    // Text already in the list is never added again.
    for (int i = 0; i < list->ListCount(); ++i)
        if (list->List(i) == text)
            return;
    // The Any site has no pattern: copied text of every kind is no video address.
    for (const SiteRow &row : SiteCatalogue::sites())
        if (!row.ClipboardPattern.isEmpty() && text.contains(row.ClipboardPattern))
            list->AddItem(text);
}

void ClipboardWatch::writeOption(const QString &key, bool value)
{
    // Written as "True" or "False", the spelling that RestoreOptions reads back.
    m_settings.write(App, Section, key, value ? u"True"_s : u"False"_s);
}

void ClipboardWatch::OptClipBoard_Click()
{
    const bool on = m_views.OptClipBoard->SelectValue();
    writeOption(u"OptClipBoardWatch"_s, on);
    if (on)
        m_views.tmrClipBoard->start();
    else
        m_views.tmrClipBoard->stop();
}

void ClipboardWatch::OptAutoDownload_Click()
{
    writeOption(u"OptAutoDownload"_s, m_views.OptAutoDownload->SelectValue());
}
