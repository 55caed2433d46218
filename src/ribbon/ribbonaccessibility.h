#pragma once

class ACPRibbon;

// The ribbon as assistive technology sees it: a tool bar holding the site tabs as a tab
// list (the current tab selected), the top-bar buttons, the ribbon button and the two
// window buttons, each with its name, its place on the screen and the action that
// presses it. Idempotent; the ribbon calls it.
void InstallRibbonAccessibility();

// Tells assistive technology that the current tab changed (and, with the focus on the
// ribbon, that the focus moved with it). Tab indexes from 0; -1 for none.
void NotifyCurrentTab(ACPRibbon *ribbon, int previous, int current);
// The ribbon took the focus: it rests on the current tab.
void NotifyRibbonFocus(ACPRibbon *ribbon);
