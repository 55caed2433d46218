/*
 * Builds the ribbon the way the program does, for the ribbon tests. ProgramRibbon puts an
 * ACPRibbon in a holder widget and wires it to a FakeHost and an AppState. By default it then adds
 * five site tabs, four top-bar buttons and a caption, and calls Refresh. FakeHost turns each host
 * call and each TopButtonClick signal into a line of text, so a test can compare the whole
 * sequence at once. The host reads the ribbon back through a pointer that ProgramRibbon sets after
 * building it.
 */
#pragma once

#include "acpribbon.h"
#include "ribbonhost.h"
#include "ribbonpictures.h"

#include <QObject>
#include <QStringList>
#include <QWidget>

#include <memory>

// Records every call the ribbon makes into the program, in order, with the ribbon
// button's look at the moment of the forum call.
class FakeHost final : public QObject, public RibbonHost {
    Q_OBJECT

public:
    // One entry per call, in arrival order, e.g. "RunTopBarCommand(3)"; tests compare the whole
    // list.
    QStringList calls;
    // Set by ProgramRibbon. While it is null, OpenForumPage logs without the "pressed" suffix.
    const ACPRibbon *ribbon = nullptr;

    void ApplySiteTab(const QString &siteKey) override
    {
        calls << QStringLiteral("ApplySiteTab(%1)").arg(siteKey);
    }
    void RunTopBarCommand(const QString &id) override
    {
        calls << QStringLiteral("RunTopBarCommand(%1)").arg(id);
    }
    void RunCategoryCommand(const QString &site, const QString &category) override
    {
        calls << QStringLiteral("RunCategoryCommand(%1,%2)").arg(site, category);
    }
    void OpenForumPage() override
    {
        // Reads the pressed picture at call time, so a test can tell whether the ribbon shows its
        // pressed look before it tells the host.
        const bool pressed =
            ribbon && ribbon->elements().isVisible(RibbonElementId::ButtonRibbonon);
        calls << (pressed ? QStringLiteral("OpenForumPage pressed")
                          : QStringLiteral("OpenForumPage"));
    }
    void MinimiseWindow() override { calls << QStringLiteral("MinimiseWindow"); }
    void CloseProgram() override { calls << QStringLiteral("CloseProgram"); }

public slots:
    void onTopButtonClick(const QString &id, const QString &caption)
    {
        calls << QStringLiteral("TopButtonClick(%1,%2)").arg(id, caption);
    }
};

// The content window's part in miniature: a holder 9795 twips wide with the ribbon
// filled as the program fills it at start-up.
struct ProgramRibbon {
    // Owns the ribbon as a Qt child, so destroying the holder destroys the ribbon with it.
    std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
    ACPRibbon *ribbon = nullptr;
    FakeHost host;
    AppState state;

    explicit ProgramRibbon(bool fill = true)
    {
        // 653 x 463 pixels. At 15 twips per pixel, 653 gives the 9795 twips the layout tests
        // expect.
        holder->resize(653, 463);
        ribbon = new ACPRibbon(holder.get());
        ribbon->setHost(&host);
        ribbon->setAppState(&state);
        host.ribbon = ribbon;
        // Connected before any test connects its own receiver, so Qt calls the host's slot first
        // and it logs the signal before any other receiver runs.
        QObject::connect(ribbon, &ACPRibbon::TopButtonClick, &host, &FakeHost::onTopButtonClick);
        if (fill)
            fillAsProgram();
    }

    void fillAsProgram()
    {
        const QString sites[] = {QStringLiteral("YouTube"), QStringLiteral("Google"),
                                 QStringLiteral("Break"), QStringLiteral("Putfile"),
                                 QStringLiteral("Dailymotion")};
        // Tab keys are "1" to "5", one for each site name in order.
        for (int i = 0; i < 5; ++i)
            ribbon->AddTab(QString::number(i + 1), sites[i]);
        ribbon->AddTopButton(QStringLiteral("1"), QStringLiteral("Check Connection"),
                             DrawTopBarIcon(TopBarIcon::Connection));
        ribbon->AddTopButton(QStringLiteral("2"), QStringLiteral("Check For Updates"),
                             DrawTopBarIcon(TopBarIcon::Update));
        ribbon->AddTopButton(QStringLiteral("3"), QStringLiteral("Feed Back"),
                             DrawTopBarIcon(TopBarIcon::Feedback));
        ribbon->AddTopButton(QStringLiteral("4"), QStringLiteral("Info"),
                             DrawTopBarIcon(TopBarIcon::Info));
        ribbon->setCaption(QStringLiteral("Reelcatch 2"));
        // Tabs and buttons become elements only on Refresh.
        ribbon->Refresh();
    }

    const RibbonStack &elements() const { return ribbon->elements(); }
};
