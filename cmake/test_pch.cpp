// The one translation unit of the target that precompiles the test framework's
// headers for every test program (see ferrovane_test_pch in ferrovane.cmake).
