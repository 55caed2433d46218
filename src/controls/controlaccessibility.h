#pragma once

class QString;

// Makes the program's own push button and check box known to assistive technology as a
// push button and a check box, with their captions as names, the check box's checked
// state, and the actions that press or toggle them. Idempotent; the controls call it.
void InstallControlAccessibility();

// A caption as read aloud: the "&" of an access key dropped, "&&" one ampersand.
QString SpokenCaption(const QString &caption);
