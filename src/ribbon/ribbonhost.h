#pragma once

#include <QString>

// The program's side of the ribbon: what its clicks start. The window that holds the
// ribbon implements it and hands it in, so the ribbon knows nothing of the downloader.
class RibbonHost {
public:
    virtual ~RibbonHost() = default;
    // A tab was clicked; `siteKey` is the tab's position + 1 as decimal text.
    virtual void ApplySiteTab(const QString &siteKey) = 0;
    // A top-bar button was clicked; `id` is the key it was added with.
    virtual void RunTopBarCommand(const QString &id) = 0;
    // A category was clicked; both values are decimal texts.
    virtual void RunCategoryCommand(const QString &selectedSite,
                                    const QString &selectedCategory) = 0;
    // A mouse button went down on the ribbon button.
    virtual void OpenForumPage() = 0;
    // The window buttons: minimise the holding window and hide its companions; close
    // the holding window and end the program. Either may delete the ribbon.
    virtual void MinimiseWindow() = 0;
    virtual void CloseProgram() = 0;
};
