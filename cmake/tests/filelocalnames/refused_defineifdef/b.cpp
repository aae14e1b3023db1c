// The file after a.cpp tests a macro of its own name.
int main()
{
#ifdef HELPER_GIVES_ONE // refused
    return 1;
#else
    return 0;
#endif
}
