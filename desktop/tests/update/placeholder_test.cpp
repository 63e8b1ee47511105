// An empty program that returns 0 without running any test.
int main(){}
