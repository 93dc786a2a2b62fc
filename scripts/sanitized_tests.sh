# The transfer libraries' test programs that the sanitizer steps build and
# run in trees of their own (scripts/test.sh, scripts/test_tsan.sh).
SANITIZED_TESTS=(tst_ruxo_base tst_ruxo_handler tst_ruxo_ccc tst_ruxo_ccc1 tst_ruxo_transport tst_ruxo_transfer
                 tst_ruxo_resume tst_ruxo_hostile tst_ruxo_client tst_ruxo_aspera tst_filetransfer_ruxo
                 tst_filetransfer_aspera)
