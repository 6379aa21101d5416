#pragma once

// The OpenGL context that the video view (also when it moves to another window)
// and the web engine share. The toolkit would make it while the application object
// is built, which loads the whole OpenGL driver before the first page; it is made
// here instead, before the first OpenGL view or web page. Does nothing once the
// context exists.
void ensureSharedGlContext();
