#pragma once

// The OpenGL context that the video view and the web engine share. The toolkit
// would make it while the application object is built, which loads the whole
// OpenGL driver before the first page; the host asks for sharing afterwards and
// the context is made here, before the first OpenGL view or web page. Does
// nothing when sharing was not asked for or the context exists.
void ensureSharedGlContext();
