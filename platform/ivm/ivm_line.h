/* Inside the board libraries only (hidden): one request with a fixed-size record each way on
 * an open board, for the model functions that live outside ivm.c. Result codes as ivm.h. */
#ifndef TARNIXQ_IVM_LINE_H
#define TARNIXQ_IVM_LINE_H

#include <stddef.h>
#include <stdint.h>

int32_t ivm_line_request(int32_t device, uint8_t command, const void* request_record,
                         size_t request_size, void* response, size_t response_size);

#endif
