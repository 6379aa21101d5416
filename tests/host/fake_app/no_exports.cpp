// A library in the application's place that lacks its two entry points.
extern "C" int palvoSomethingElse() { return 0; }
