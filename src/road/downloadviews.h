#pragma once

#include "sitecatalogue.h"

#include <QString>
#include <array>

class QAbstractItemModel;
class QLineEdit;
class QTimer;
class QWidget;

// The content window's controls as the road sees them: small views that the window
// implements over its own controls, so the road needs none of the control classes.

// The request list: addresses with a tick each.
class ListView {
public:
    virtual ~ListView() = default;
    virtual int ListCount() const = 0;
    virtual QString List(int index) const = 0;
    virtual int ListIndex() const = 0; // -1: none chosen
    virtual void AddItem(const QString &item, int index = -1) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual void Clear() = 0;
    virtual void setSelected(int index, bool ticked) = 0;
    // Tells about every change of the entries.
    virtual QAbstractItemModel *model() const = 0;
};

// A format button, whose left edge holds the format choice.
class FormatButtonView {
public:
    virtual ~FormatButtonView() = default;
    virtual int Left() const = 0; // twips
    virtual void setLeft(int twips) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void Refresh() = 0;
};

// A check box option.
class OptionView {
public:
    virtual ~OptionView() = default;
    virtual bool SelectValue() const = 0;
    virtual void setSelectValue(bool value) = 0;
};

// The views the download road reads and writes. The format choice lives in the format
// buttons' left edges and nowhere else.
struct DownloadViews {
    QLineEdit *txtUrl = nullptr;
    ListView *List = nullptr;
    std::array<FormatButtonView *, FormatCount> FileType{};
    QWidget *ImgRed = nullptr; // the busy light, over the idle one
    QTimer *TmrWebGet = nullptr;
};

// Left edges, in twips, of a chosen and of a not chosen format button.
inline constexpr int ChosenLeft = 8880;
inline constexpr int UnchosenLeft = 8955;

// The first format button that stands chosen, or -1 when none does.
int chosenFormat(const DownloadViews &views);

// The address box's back colour after an empty request, and when typed into again.
void markEmpty(QWidget *box);
void clearMark(QWidget *box);
