// Replaced by the ribbon control.
