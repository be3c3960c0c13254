// Stands in for a shared library whose only interesting content is its version record.
__attribute__((visibility("default"))) int zota_test_fake_library(void)
{
    return 1;
}
