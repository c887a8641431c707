// A program that does nothing: the tests read its file, with or without a version
// record compiled in.
int main() {
    return 0;
}
