# Congestion detection against a directory list served by a local HTTP server: totals, row colours,
# rescans and a refused second scan.
kz_integration_test(integration_autodest SOURCES autodest_test.cpp LIBS kz_directory)
