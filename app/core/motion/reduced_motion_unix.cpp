// No desktop-wide switch is read here.
bool platformReducesMotion() { return false; }
