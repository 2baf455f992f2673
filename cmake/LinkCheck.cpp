// The image library's link check: a shared object made of every object of the image library's
// folders, linked with --no-undefined (see CMakeLists.txt). It has no code of its own.
