// Nothing of its own: the target around it compiles the precompiled headers
// that every test executable reuses (tests/declare_tests.cmake).
