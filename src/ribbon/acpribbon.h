#pragma once

#include <optional>

#include "ribbonmodel.h"

#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRegion>
#include <QVariantMap>
#include <QWidget>

class QShortcut;

// The skinned title area of the content window: ribbon button, top bar, title, window
// buttons, site tabs and category panel. It lays itself out across the width of the
// widget that holds it, 2130 twips high, and follows that widget's resizes.
class ACPRibbon final : public QWidget {
    Q_OBJECT

public:
    explicit ACPRibbon(QWidget *parent = nullptr);

    // Neither is owned; both must outlive the ribbon or be replaced first.
    void setHost(RibbonHost *host) { m_model->setHost(host); }
    void setAppState(AppState *state) { m_model->setAppState(state); }

    const RibbonModel::Slots &TabIDs() const { return m_model->TabIDs(); }
    const RibbonModel::Slots &TabCaptions() const { return m_model->TabCaptions(); }
    const RibbonModel::Slots &CatIDs() const { return m_model->CatIDs(); }
    const RibbonModel::Slots &CatTabs() const { return m_model->CatTabs(); }
    const RibbonModel::Slots &CatCaptions() const { return m_model->CatCaptions(); }
    const RibbonModel::Slots &TopIDs() const { return m_model->TopIDs(); }
    const RibbonModel::Slots &TopCaptions() const { return m_model->TopCaptions(); }
    int TabCount() const { return m_model->TabCount(); }
    int CatCount() const { return m_model->CatCount(); }
    int TopCount() const { return m_model->TopCount(); }
    QString CurrentTab() const { return m_model->CurrentTab(); }

    QString Caption() const { return m_model->Caption(); }
    void setCaption(const QString &caption);
    QImage Picture() const { return m_model->Picture(); }
    void setPicture(const QImage &picture);

    // The persisted properties under their keys; values equal to the default are not
    // written, missing ones read as the default.
    QVariantMap WriteProperties() const;
    void ReadProperties(const QVariantMap &bag);

    void Refresh();
    void AddTab(const QString &zID, const QString &zCaption)
    {
        m_model->AddTab(zID, zCaption);
        updateTabShortcuts();
    }
    void AddCat(const QString &zID, const QString &zTab, const QString &zCaption)
    {
        m_model->AddCat(zID, zTab, zCaption);
    }
    void AddTopButton(const QString &zID, const QString &zCaption, const QImage &zPicture)
    {
        m_model->AddTopButton(zID, zCaption, zPicture);
    }
    // Fits the control to its holder's width and re-places the frame and the title.
    void LayoutFrame();
    void ClearHoverLooks() { m_model->ClearHoverLooks(); }

    const RibbonStack &elements() const { return m_model->elements(); }
    const RibbonModel &model() const { return *m_model; }

    // The keyboard's way to the tabs, which also works for however many tabs there are:
    // Ctrl+Tab and Ctrl+PageDown choose the next tab, Ctrl+Shift+Tab and Ctrl+PageUp the
    // previous one (both wrap around), Alt+1 to Alt+9 the first nine. While the ribbon has
    // the focus, Left, Right, Home and End do the same.
    int currentTabIndex() const { return m_model->currentTabIndex(); }
    void selectTab(int index) { m_model->selectTab(index); }
    void cycleTab(int step);
    // A shortcut for top-bar button `index` (from 0), named in its tool tip.
    void setTopButtonShortcut(int index, const QKeySequence &keys);
    // Shortcuts for the window buttons, named in their tool tips.
    void setWindowButtonShortcuts(const QKeySequence &minimise, const QKeySequence &close);
    QString windowButtonName(bool close) const;
    void pressTopButton(int index) { m_model->pressTopButton(index); }
    void pressMinimise() { m_model->pressMinimise(); }
    void pressClose() { m_model->pressClose(); }
    void pressRibbonButton() { m_model->pressRibbonButton(); }
    QKeySequence topButtonShortcut(int index) const;
    QKeySequence windowButtonShortcut(bool close) const;

signals:
    void TopButtonClick(const QString &ID, const QString &Caption);
    void PropertyChanged(const QString &name);
    void currentTabChanged(int index);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void watchHolder();
    void repaintArea(const QRegion &pixels);
    void refreshImage();
    void updateTabShortcuts();
    void onCurrentTabChanged(int index);
    QRect currentTabPixels() const;
    bool onTitleBar(QPointF position) const;

    RibbonModel *m_model;
    // Where a press on the painted title bar began, while it may become a move.
    std::optional<QPointF> m_titlePress;
    QPointer<QWidget> m_holder;
    bool m_fitting = false;
    // The whole ribbon at the screen's pixel density, and the part of it (logical pixels)
    // that no longer shows the elements as they are.
    QImage m_image;
    QRegion m_stale;
    QList<QShortcut *> m_tabShortcuts;
    QMap<int, QShortcut *> m_topShortcuts;
    QShortcut *m_minimiseShortcut = nullptr;
    QShortcut *m_closeShortcut = nullptr;
    int m_shownTab = -1; // the current tab as last told to assistive technology
};
