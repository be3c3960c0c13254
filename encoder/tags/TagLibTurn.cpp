/*
 * Hands every caller the same mutex, locked until the returned object releases it.
 */
#include "TagLibTurn.h"

std::unique_lock<std::mutex> TagLibTurn()
{
    static std::mutex taglib;
    return std::unique_lock<std::mutex>(taglib);
}
