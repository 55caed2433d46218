/*
 * Adapters that put the window's widgets behind the abstract views: CheckListView, FormatButton
 * and OptionBox each hold a reference to one widget and forward every call to it, and ControlViews
 * builds one adapter per control. Each adapter keeps only a reference, so the widgets must outlive
 * the views. formatViews hands out pointers to the adapters inside this struct, which stay valid
 * only while that ControlViews object exists.
 */
#pragma once

// The window's controls behind the road's views.
#include "checklistbox.h"
#include "downloadviews.h"
#include "imagebutton.h"
#include "selectbox.h"

// Pure forwarding: an AddItem with no index passes -1 straight to the box, which decides where
// that goes.
class CheckListView final : public ListView {
public:
    explicit CheckListView(CheckListBox &box)
        : m_box(box)
    {
    }
    int ListCount() const override { return m_box.ListCount(); }
    QString List(int index) const override { return m_box.List(index); }
    int ListIndex() const override { return m_box.ListIndex(); }
    void AddItem(const QString &item, int index = -1) override { m_box.AddItem(item, index); }
    void RemoveItem(int index) override { m_box.RemoveItem(index); }
    void Clear() override { m_box.Clear(); }
    void setSelected(int index, bool ticked) override { m_box.setSelected(index, ticked); }
    QAbstractItemModel *model() const override { return m_box.model(); }

private:
    CheckListBox &m_box;
};

class FormatButton final : public FormatButtonView {
public:
    explicit FormatButton(ImageButton &button)
        : m_button(button)
    {
    }
    int Left() const override { return m_button.Left(); }
    void setLeft(int twips) override
    {
        m_button.setLeft(twips);
        // The choice a sighted person sees in the button's place, told to screen readers.
        m_button.setChecked(twips == ChosenLeft);
    }
    void setEnabled(bool enabled) override { m_button.setEnabled(enabled); }
    void Refresh() override { m_button.Refresh(); }

private:
    ImageButton &m_button;
};

class OptionBox final : public OptionView {
public:
    explicit OptionBox(SelectBox &box)
        : m_box(box)
    {
    }
    bool SelectValue() const override { return m_box.SelectValue(); }
    void setSelectValue(bool value) override { m_box.setSelectValue(value); }

private:
    SelectBox &m_box;
};

// The views of one window's controls, kept as long as the controls.
struct ControlViews {
    CheckListView list;
    std::array<FormatButton, FormatCount> formats;
    OptionBox clipboardWatch;
    OptionBox autoDownload;

    // Each FileType pointer is dereferenced, so none may be null. FormatButton has no default
    // constructor, so this four-entry initialiser compiles only while FormatCount is 4.
    ControlViews(CheckListBox &List, const std::array<ImageButton *, FormatCount> &FileType,
                 SelectBox &OptClipBoard, SelectBox &OptAutoDownload)
        : list(List)
        , formats{FormatButton(*FileType[0]), FormatButton(*FileType[1]),
                  FormatButton(*FileType[2]), FormatButton(*FileType[3])}
        , clipboardWatch(OptClipBoard)
        , autoDownload(OptAutoDownload)
    {
    }
    std::array<FormatButtonView *, FormatCount> formatViews()
    {
        // These are addresses of members of this object, not of the widgets, so they dangle once
        // the ControlViews is destroyed.
        return {&formats[0], &formats[1], &formats[2], &formats[3]};
    }
};
