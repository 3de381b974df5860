// A library without the registration exports.
extern "C" int tessalyTestSomethingElse() {
    return 1;
}
