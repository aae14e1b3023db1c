// Returns the path this source was compiled under, as __FILE__ expands here and not at the caller.
const char* sourceFile();

const char* sourceFile()
{
    return __FILE__;
}
